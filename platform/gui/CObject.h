// SPDX-License-Identifier: MIT
// Run-time classes: what a document template needs to create the document, the frame and the
// view by class.
//
//   class CMyView : public CListView {
//       DECLARE_DYNCREATE(CMyView)
//   protected:
//       CMyView();                       // only the run-time class creates it
//   ...
//   IMPLEMENT_DYNCREATE(CMyView, CListView)   // in the .cpp
//   ... RUNTIME_CLASS(CMyView)->CreateObject() ...
#pragma once

class CObject;

struct CRuntimeClass {
    const char* m_lpszClassName;
    CObject* (*m_pfnCreateObject)();  // nullptr: not creatable
    const CRuntimeClass* m_pBaseClass;

    // A new object of the class on the heap, or nullptr when the class is not creatable.
    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
    bool IsDerivedFrom(const CRuntimeClass* base) const;
};

class CObject {
public:
    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const;

    static const CRuntimeClass classCObject;

protected:
    CObject() = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

// A class known by name, not creatable.
#define DECLARE_DYNAMIC(class_name)                           \
public:                                                       \
    static const CRuntimeClass class##class_name;             \
    const CRuntimeClass* GetRuntimeClass() const override;    \
                                                              \
private:

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                      \
    const CRuntimeClass class_name::class##class_name = {#class_name, nullptr,              \
                                                         RUNTIME_CLASS(base_class_name)};   \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return &class##class_name; }

// A class that its run-time class can create (it needs a default constructor).
#define DECLARE_DYNCREATE(class_name)                         \
public:                                                       \
    static const CRuntimeClass class##class_name;             \
    const CRuntimeClass* GetRuntimeClass() const override;    \
    static CObject* CreateObject();                           \
                                                              \
private:

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                    \
    CObject* class_name::CreateObject() { return new class_name; }                          \
    const CRuntimeClass class_name::class##class_name = {                                   \
        #class_name, &class_name::CreateObject, RUNTIME_CLASS(base_class_name)};            \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return &class##class_name; }
