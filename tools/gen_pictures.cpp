// SPDX-License-Identifier: MIT
// gen_pictures: draws the desktop program's pictures and writes them as PNG files.
//
//   toolbar.png   266 x 38, seven 38 x 38 buttons, 16-colour palette (4 bits per pixel)
//   splash.png    285 x 163, 256-colour palette
//   toolbar@2x.png, splash@2x.png   the same drawn at twice the size, for a scale factor of 2
//   icon-N.png    the application icon, N x N for N = 32, 48, 256, full colour with alpha
//   icon.svg      the same icon, scalable (drawn as the 256-pixel one)
//
// Build and run (from the repository root; see tools/CMakeLists.txt):
//   cmake -S tools -B build-tools -G Ninja && cmake --build build-tools --target gen_pictures
//   ./build-tools/gen_pictures resources/images
//   ./build-tools/gen_pictures --preview resources/images /tmp/preview   (enlarged copies)
// Needs the DejaVu fonts (fonts-dejavu-core) for the splash texts and Qt's SVG module
// (qt6-svg-dev) for the scalable icon. The output is deterministic
// for a given Qt and font version; commit the files it writes.
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSvgGenerator>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// Colours. The toolbar is drawn with these and mapped onto them; the splash and icon use them
// as their base tones, so every picture of the program shares one look.

constexpr QRgb kTransparent = 0x00000000;
constexpr QRgb kNavy = 0xff1b2540;        // outlines
constexpr QRgb kWhite = 0xffffffff;
constexpr QRgb kPaperShade = 0xffd9e0ea;
constexpr QRgb kGrayLight = 0xffb4bcc8;
constexpr QRgb kGray = 0xff7c8696;
constexpr QRgb kGrayDark = 0xff4b5363;
constexpr QRgb kGoldLight = 0xffffe38c;
constexpr QRgb kGold = 0xffeab42c;
constexpr QRgb kGoldDark = 0xffa8740c;
constexpr QRgb kBlueLight = 0xff8ab8f2;
constexpr QRgb kBlue = 0xff2f6fd0;
constexpr QRgb kBlueDark = 0xff1c4a9a;
constexpr QRgb kGreen = 0xff2f9e44;
constexpr QRgb kRed = 0xffd6332b;
constexpr QRgb kSlate = 0xff9aa6bc;       // half-tone between outline and paper

const std::vector<QRgb> kToolbarPalette = {
    kTransparent, kNavy, kWhite, kPaperShade, kGrayLight, kGray, kGrayDark, kGoldLight,
    kGold, kGoldDark, kBlueLight, kBlue, kBlueDark, kGreen, kRed, kSlate,
};

QColor C(QRgb rgb) { return QColor::fromRgba(rgb); }

// ---------------------------------------------------------------------------------------------
// PNG writing with a palette (Qt writes palette images with 8 bits per pixel only).

std::uint32_t Crc32(const QByteArray& data) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xffffffffu;
    for (char ch : data) c = table[(c ^ static_cast<std::uint8_t>(ch)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

void PutBe32(QByteArray& out, std::uint32_t v) {
    out.append(static_cast<char>(v >> 24));
    out.append(static_cast<char>(v >> 16));
    out.append(static_cast<char>(v >> 8));
    out.append(static_cast<char>(v));
}

void PutChunk(QByteArray& out, const char* type, const QByteArray& body) {
    PutBe32(out, static_cast<std::uint32_t>(body.size()));
    QByteArray typed(type, 4);
    typed += body;
    out += typed;
    PutBe32(out, Crc32(typed));
}

bool WritePalettePng(const QString& path, int width, int height, int bitDepth,
                     const std::vector<QRgb>& palette, const std::vector<std::uint8_t>& pixels) {
    QByteArray raw;
    const int perByte = 8 / bitDepth;
    for (int y = 0; y < height; ++y) {
        raw.append('\0');  // filter: none
        for (int x = 0; x < width; x += perByte) {
            int byte = 0;
            for (int k = 0; k < perByte; ++k) {
                const int v = x + k < width ? pixels[static_cast<std::size_t>(y * width + x + k)] : 0;
                byte |= v << (8 - bitDepth * (k + 1));
            }
            raw.append(static_cast<char>(byte));
        }
    }
    QByteArray header;
    PutBe32(header, static_cast<std::uint32_t>(width));
    PutBe32(header, static_cast<std::uint32_t>(height));
    header.append(static_cast<char>(bitDepth));
    header.append('\3');  // colour type: palette
    header.append('\0');  // compression
    header.append('\0');  // filter method
    header.append('\0');  // no interlace

    QByteArray plte, trns;
    int lastTranslucent = -1;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        plte.append(static_cast<char>(qRed(palette[i])));
        plte.append(static_cast<char>(qGreen(palette[i])));
        plte.append(static_cast<char>(qBlue(palette[i])));
        if (qAlpha(palette[i]) != 255) lastTranslucent = static_cast<int>(i);
    }
    for (int i = 0; i <= lastTranslucent; ++i)
        trns.append(static_cast<char>(qAlpha(palette[static_cast<std::size_t>(i)])));

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    PutChunk(png, "IHDR", header);
    PutChunk(png, "PLTE", plte);
    if (!trns.isEmpty()) PutChunk(png, "tRNS", trns);
    PutChunk(png, "IDAT", qCompress(raw, 9).mid(4));  // qCompress prefixes the length
    PutChunk(png, "IEND", {});

    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(png) == png.size();
}

// ---------------------------------------------------------------------------------------------
// Colour mapping.

int Distance(int r1, int g1, int b1, QRgb c) {
    const int dr = r1 - qRed(c), dg = g1 - qGreen(c), db = b1 - qBlue(c);
    return 2 * dr * dr + 4 * dg * dg + 3 * db * db;
}

std::uint8_t Nearest(int r, int g, int b, const std::vector<QRgb>& palette, std::size_t first) {
    std::size_t best = first;
    int bestDistance = Distance(r, g, b, palette[first]);
    for (std::size_t i = first + 1; i < palette.size(); ++i) {
        const int d = Distance(r, g, b, palette[i]);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return static_cast<std::uint8_t>(best);
}

// Maps an antialiased drawing onto the toolbar palette: mostly transparent pixels become
// transparent, the others are blended over a light button face and take the nearest colour.
std::vector<std::uint8_t> MapToToolbarPalette(const QImage& art) {
    const QImage img = art.convertToFormat(QImage::Format_ARGB32);
    constexpr int kFace = 0xe6;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(img.width() * img.height()));
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            const int a = qAlpha(p);
            std::uint8_t index = 0;
            if (a >= 140) {
                const auto blend = [a](int c) { return (c * a + kFace * (255 - a)) / 255; };
                index = Nearest(blend(qRed(p)), blend(qGreen(p)), blend(qBlue(p)), kToolbarPalette, 1);
            }
            out[static_cast<std::size_t>(y * img.width() + x)] = index;
        }
    }
    return out;
}

// Median cut: a palette of at most maxColours for an opaque image.
std::vector<QRgb> MedianCutPalette(const QImage& img, std::size_t maxColours) {
    struct Entry {
        int c[3];
        long long count;
    };
    std::map<QRgb, long long> histogram;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) ++histogram[img.pixel(x, y) | 0xff000000u];
    std::vector<Entry> entries;
    for (const auto& [rgb, count] : histogram) entries.push_back({{qRed(rgb), qGreen(rgb), qBlue(rgb)}, count});

    struct Box {
        std::size_t begin, end;
    };
    auto widest = [&](const Box& b, int& channel) {
        int best = -1;
        for (int ch = 0; ch < 3; ++ch) {
            int lo = 255, hi = 0;
            for (std::size_t i = b.begin; i < b.end; ++i) {
                lo = std::min(lo, entries[i].c[ch]);
                hi = std::max(hi, entries[i].c[ch]);
            }
            if (hi - lo > best) {
                best = hi - lo;
                channel = ch;
            }
        }
        return best;
    };
    std::vector<Box> boxes = {{0, entries.size()}};
    while (boxes.size() < maxColours) {
        // Split the box with the largest spread, weighted by its pixel count.
        double bestScore = 0;
        std::size_t bestBox = boxes.size();
        int bestChannel = 0;
        for (std::size_t b = 0; b < boxes.size(); ++b) {
            if (boxes[b].end - boxes[b].begin < 2) continue;
            int channel = 0;
            const int spread = widest(boxes[b], channel);
            long long pixels = 0;
            for (std::size_t i = boxes[b].begin; i < boxes[b].end; ++i) pixels += entries[i].count;
            const double score = spread * std::sqrt(static_cast<double>(pixels));
            if (score > bestScore) {
                bestScore = score;
                bestBox = b;
                bestChannel = channel;
            }
        }
        if (bestBox == boxes.size()) break;
        Box box = boxes[bestBox];
        std::sort(entries.begin() + static_cast<std::ptrdiff_t>(box.begin),
                  entries.begin() + static_cast<std::ptrdiff_t>(box.end),
                  [bestChannel](const Entry& a, const Entry& b) { return a.c[bestChannel] < b.c[bestChannel]; });
        long long total = 0, half = 0;
        for (std::size_t i = box.begin; i < box.end; ++i) total += entries[i].count;
        std::size_t cut = box.begin + 1;
        for (std::size_t i = box.begin; i < box.end - 1; ++i) {
            half += entries[i].count;
            cut = i + 1;
            if (half * 2 >= total) break;
        }
        boxes[bestBox] = {box.begin, cut};
        boxes.push_back({cut, box.end});
    }
    std::vector<QRgb> palette;
    for (const Box& b : boxes) {
        double sum[3] = {0, 0, 0};
        long long n = 0;
        for (std::size_t i = b.begin; i < b.end; ++i) {
            for (int ch = 0; ch < 3; ++ch) sum[ch] += entries[i].c[ch] * static_cast<double>(entries[i].count);
            n += entries[i].count;
        }
        const auto mean = [&](int ch) { return static_cast<int>(std::lround(sum[ch] / static_cast<double>(n))); };
        palette.push_back(qRgb(mean(0), mean(1), mean(2)));
    }
    std::sort(palette.begin(), palette.end(), [](QRgb a, QRgb b) { return qGray(a) < qGray(b); });
    return palette;
}

// Maps an opaque image onto palette with Floyd-Steinberg error diffusion.
std::vector<std::uint8_t> MapDithered(const QImage& img, const std::vector<QRgb>& palette) {
    const int w = img.width(), h = img.height();
    std::vector<float> err(static_cast<std::size_t>((w + 2) * 2 * 3), 0.0f);
    auto at = [&](int row, int x, int ch) -> float& {
        return err[static_cast<std::size_t>(((row & 1) * (w + 2) + x + 1) * 3 + ch)];
    };
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y) {
        for (int x = -1; x <= w; ++x)
            for (int ch = 0; ch < 3; ++ch) at(y + 1, x, ch) = 0;
        for (int x = 0; x < w; ++x) {
            const QRgb p = img.pixel(x, y);
            float want[3] = {static_cast<float>(qRed(p)) + at(y, x, 0), static_cast<float>(qGreen(p)) + at(y, x, 1),
                             static_cast<float>(qBlue(p)) + at(y, x, 2)};
            int v[3];
            for (int ch = 0; ch < 3; ++ch) v[ch] = std::clamp(static_cast<int>(std::lround(want[ch])), 0, 255);
            const std::uint8_t index = Nearest(v[0], v[1], v[2], palette, 0);
            out[static_cast<std::size_t>(y * w + x)] = index;
            const QRgb got = palette[index];
            const float e[3] = {want[0] - static_cast<float>(qRed(got)), want[1] - static_cast<float>(qGreen(got)),
                                want[2] - static_cast<float>(qBlue(got))};
            for (int ch = 0; ch < 3; ++ch) {
                at(y, x + 1, ch) += e[ch] * 7 / 16;
                at(y + 1, x - 1, ch) += e[ch] * 3 / 16;
                at(y + 1, x, ch) += e[ch] * 5 / 16;
                at(y + 1, x + 1, ch) += e[ch] * 1 / 16;
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Toolbar buttons, 38 x 38. Outlines are 1 pixel of navy on half-pixel coordinates, so they
// fall on whole pixels; the badges and the padlocks use the same weights throughout.

QPen Outline(qreal width = 1.0) {
    QPen pen(C(kNavy), width);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

void Document(QPainter& p, qreal x, qreal y, qreal w, qreal h, bool lines = true) {
    const qreal fold = 6;
    QPainterPath page;
    page.moveTo(x, y);
    page.lineTo(x + w - fold, y);
    page.lineTo(x + w, y + fold);
    page.lineTo(x + w, y + h);
    page.lineTo(x, y + h);
    page.closeSubpath();
    p.setPen(Outline());
    p.setBrush(C(kWhite));
    p.drawPath(page);
    // a shade along the right and bottom edge inside the page
    p.setPen(QPen(C(kPaperShade), 1.0));
    p.drawLine(QPointF(x + w - 1, y + fold + 1), QPointF(x + w - 1, y + h - 1));
    p.drawLine(QPointF(x + 1, y + h - 1), QPointF(x + w - 1, y + h - 1));
    QPainterPath corner;
    corner.moveTo(x + w - fold, y);
    corner.lineTo(x + w - fold, y + fold);
    corner.lineTo(x + w, y + fold);
    p.setPen(Outline());
    p.setBrush(C(kPaperShade));
    p.drawPath(corner);
    if (lines) {
        p.setPen(QPen(C(kGrayLight), 1.0));
        for (qreal ly = y + fold + 3; ly < y + h - 3; ly += 3) {
            const qreal right = (static_cast<int>(ly) % 2) ? x + w - 4 : x + w - 7;
            p.drawLine(QPointF(x + 3, ly), QPointF(right, ly));
        }
    }
}

void Badge(QPainter& p, QRgb fill, QPointF centre) {
    p.setPen(Outline());
    p.setBrush(C(fill));
    p.drawEllipse(centre, 8.0, 8.0);
}

void SelectButton(QPainter& p) {
    Document(p, 6.5, 2.5, 20, 27);
    const QPointF c(27.5, 27.5);
    Badge(p, kGreen, c);
    p.setPen(Qt::NoPen);
    p.setBrush(C(kWhite));
    p.drawRect(QRectF(23, 26, 9, 3));
    p.drawRect(QRectF(26, 23, 3, 9));
}

void DeselectButton(QPainter& p) {
    Document(p, 6.5, 2.5, 20, 27);
    const QPointF c(27.5, 27.5);
    Badge(p, kRed, c);
    // pixel-exact diagonals, three pixels wide
    p.setPen(Qt::NoPen);
    p.setBrush(C(kWhite));
    for (int i = 0; i < 7; ++i) {
        p.fillRect(QRect(24 + i, 24 + i, 1, 1).adjusted(-1, 0, 1, 0), C(kWhite));
        p.fillRect(QRect(30 - i, 24 + i, 1, 1).adjusted(-1, 0, 1, 0), C(kWhite));
    }
}

// The shackle: a steel U drawn as a wide navy stroke with a narrower light stroke inside.
void Shackle(QPainter& p, const QPainterPath& path) {
    QPen outer(C(kNavy), 6.0);
    outer.setCapStyle(Qt::FlatCap);
    p.setBrush(Qt::NoBrush);
    p.setPen(outer);
    p.drawPath(path);
    QPen inner(C(kGrayLight), 4.0);
    inner.setCapStyle(Qt::FlatCap);
    p.setPen(inner);
    p.drawPath(path);
}

void ShackleEnd(QPainter& p, qreal x, qreal y) {
    // closes the free end of an open shackle with the outline colour
    p.setPen(Qt::NoPen);
    p.setBrush(C(kNavy));
    p.drawRect(QRectF(x - 3, y, 6, 1));
}

void PadlockBody(QPainter& p, qreal top) {
    const QRectF body(6.5, top + 0.5, 25, 17);
    p.setPen(Outline());
    p.setBrush(C(kGold));
    p.drawRoundedRect(body, 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(C(kGoldLight));
    p.drawRect(QRectF(8, top + 2, 22, 3));
    p.setBrush(C(kGoldDark));
    p.drawRect(QRectF(8, top + 15, 22, 2));
    // keyhole
    p.setBrush(C(kNavy));
    p.drawEllipse(QPointF(19, top + 7.5), 2.5, 2.5);
    p.drawRect(QRectF(18, top + 8, 2, 5));
}

void EncryptButton(QPainter& p) {
    const qreal top = 17;
    QPainterPath u;
    u.moveTo(12.5, top + 1);
    u.lineTo(12.5, 11.5);
    u.arcTo(QRectF(12.5, 5, 13, 13), 180, -180);
    u.lineTo(25.5, top + 1);
    Shackle(p, u);
    PadlockBody(p, top);
}

void DecryptButton(QPainter& p) {
    const qreal top = 18;
    QPainterPath u;
    u.moveTo(25.5, top + 1);
    u.lineTo(25.5, 10.5);
    u.arcTo(QRectF(12.5, 4, 13, 13), 0, 180);
    u.lineTo(12.5, 14.5);
    Shackle(p, u);
    ShackleEnd(p, 12.5, 14.5);
    PadlockBody(p, top);
}

void WipeButton(QPainter& p) {
    // a page going into a shredder, strips coming out below
    Document(p, 9.5, 1.5, 19, 20);
    p.setPen(Outline());
    // strips
    const qreal stripX[] = {8.5, 13.5, 18.5, 23.5, 28.5};
    const qreal stripEnd[] = {33.5, 35.5, 32.5, 35.5, 33.5};
    for (int i = 0; i < 5; ++i) {
        p.setBrush(C(i % 2 ? kPaperShade : kWhite));
        p.drawRect(QRectF(stripX[i], 24, 3, stripEnd[i] - 24));
    }
    // shredder body
    p.setBrush(C(kGrayDark));
    p.drawRoundedRect(QRectF(3.5, 16.5, 31, 9), 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(C(kGray));
    p.drawRect(QRectF(5, 18, 28, 2));
    p.setBrush(C(kNavy));
    p.drawRect(QRectF(8, 21, 22, 1));  // the slot
    p.setBrush(C(kGreen));
    p.drawRect(QRectF(30, 22, 2, 2));  // the power light
}

void OrderButton(QPainter& p) {
    // a price tag marked "US" on a string
    p.save();
    p.translate(19, 19);
    p.rotate(-30);
    QPainterPath tag;
    tag.moveTo(-16, 0);
    tag.lineTo(-9, -8);
    tag.lineTo(15, -8);
    tag.quadTo(17, -8, 17, -6);
    tag.lineTo(17, 6);
    tag.quadTo(17, 8, 15, 8);
    tag.lineTo(-9, 8);
    tag.closeSubpath();
    p.setPen(Outline());
    p.setBrush(C(kGold));
    p.drawPath(tag);
    p.setPen(QPen(C(kGoldLight), 1.0));
    p.drawLine(QPointF(-8, -6.5), QPointF(15, -6.5));
    p.setPen(Outline());
    p.setBrush(C(kWhite));
    p.drawEllipse(QPointF(-10.5, 0), 2.5, 2.5);
    QFont f("DejaVu Sans");
    f.setPixelSize(12);
    f.setBold(true);
    f.setHintingPreference(QFont::PreferFullHinting);
    p.setFont(f);
    p.setPen(C(kNavy));
    p.drawText(QRectF(-6, -8, 23, 16), Qt::AlignCenter, "US");
    p.restore();
}

void AboutButton(QPainter& p) {
    p.setPen(Outline());
    p.setBrush(C(kBlue));
    p.drawEllipse(QPointF(19, 19), 15.5, 15.5);
    p.setPen(QPen(C(kBlueLight), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(6.5, 6.5, 25, 25), 95 * 16, 80 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(C(kWhite));
    p.drawEllipse(QPointF(19, 11), 2.6, 2.6);
    p.drawRect(QRectF(17, 16, 4, 11));
    p.drawRect(QRectF(15, 16, 2, 2));
    p.drawRect(QRectF(15, 26, 8, 2));
}

// The strip at scale times its size: the same drawing, every coordinate scaled.
QImage ToolbarStrip(int scale) {
    using Draw = void (*)(QPainter&);
    const Draw buttons[] = {SelectButton, DeselectButton, EncryptButton, DecryptButton,
                            WipeButton,   OrderButton,    AboutButton};
    QImage strip(38 * 7 * scale, 38 * scale, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(scale, scale);
    for (int i = 0; i < 7; ++i) {
        p.save();
        p.translate(38 * i, 0);
        p.setClipRect(0, 0, 38, 38);
        buttons[i](p);
        p.restore();
    }
    return strip;
}

// ---------------------------------------------------------------------------------------------
// The emblem: a padlock with a quill through it, drawn in a 100 x 100 box.

// True while the drawing goes to SVG, which has no clipping and no gradient strokes here: the
// few places that use them draw filled outlines instead.
bool g_vector = false;

void Quill(QPainter& p, bool detailed) {
    // local axis: the feather's tip at y = -50, the nib at y = +50
    QPainterPath vane;
    vane.moveTo(0, -50);
    vane.cubicTo(13, -40, 19, -22, 15, -2);
    vane.cubicTo(12, 12, 6, 22, 1.5, 30);
    vane.lineTo(-1.5, 24);
    vane.cubicTo(-8, 12, -12, -4, -11, -20);
    vane.cubicTo(-10, -32, -5, -42, 0, -50);
    vane.closeSubpath();

    QLinearGradient shade(QPointF(-10, 0), QPointF(14, 0));
    shade.setColorAt(0.0, C(kPaperShade));
    shade.setColorAt(0.45, C(kWhite));
    shade.setColorAt(1.0, QColor(0xe6, 0xec, 0xf4));
    QPen edge(C(kNavy), detailed ? 1.6 : 2.2);
    edge.setJoinStyle(Qt::RoundJoin);
    p.setPen(edge);
    p.setBrush(shade);
    p.drawPath(vane);

    if (detailed) {
        // barbs: fine slanted lines, and two notches cut into the vane
        QPainterPath barbs;
        for (qreal y = -40; y < 22; y += 5) {
            barbs.moveTo(0.5, y);
            barbs.lineTo(10, y - 7);
            if (y > -34 && y < 18) {
                barbs.moveTo(-0.5, y + 2);
                barbs.lineTo(-8, y - 4);
            }
        }
        if (g_vector) {
            // SVG has no clipping here: the barbs' outlines cut to the vane, filled.
            QPainterPathStroker stroker;
            stroker.setWidth(0.9);
            p.fillPath(stroker.createStroke(barbs).intersected(vane), C(kGrayLight));
        } else {
            p.save();
            p.setClipPath(vane, Qt::IntersectClip);
            p.setPen(QPen(C(kGrayLight), 0.9));
            p.setBrush(Qt::NoBrush);
            p.drawPath(barbs);
            p.restore();
        }
        p.setPen(QPen(C(kNavy), 1.4));
        p.drawLine(QPointF(15.2, -8), QPointF(9.5, -4.5));
        p.drawLine(QPointF(-11.2, -12), QPointF(-6, -8.5));
    }
    // the shaft
    QPen shaft(C(kGray), detailed ? 1.6 : 2.2);
    shaft.setCapStyle(Qt::RoundCap);
    p.setPen(shaft);
    p.drawLine(QPointF(0, -44), QPointF(0, 30));
    // the nib
    QPainterPath nib;
    nib.moveTo(-2.6, 28);
    nib.lineTo(2.6, 28);
    nib.lineTo(1.4, 42);
    nib.lineTo(0, 50);
    nib.lineTo(-1.4, 42);
    nib.closeSubpath();
    QLinearGradient metal(QPointF(-3, 0), QPointF(3, 0));
    metal.setColorAt(0.0, C(kGoldDark));
    metal.setColorAt(0.5, C(kGoldLight));
    metal.setColorAt(1.0, C(kGoldDark));
    p.setPen(QPen(C(kNavy), detailed ? 1.2 : 1.8));
    p.setBrush(metal);
    p.drawPath(nib);
}

// A padlock whose body is 50 x 40 with its top left corner at the origin.
void Padlock(QPainter& p, bool detailed) {
    // shackle
    QPainterPath u;
    u.moveTo(11, 6);
    u.lineTo(11, -8);
    u.arcTo(QRectF(11, -22, 28, 28), 180, -180);
    u.lineTo(39, 6);
    QPen outer(C(kNavy), 12);
    outer.setCapStyle(Qt::FlatCap);
    p.setPen(outer);
    p.setBrush(Qt::NoBrush);
    p.drawPath(u);
    QLinearGradient steel(QPointF(5, 0), QPointF(45, 0));
    steel.setColorAt(0.0, C(kGray));
    steel.setColorAt(0.3, QColor(0xf0, 0xf3, 0xf8));
    steel.setColorAt(0.7, C(kGrayLight));
    steel.setColorAt(1.0, C(kGray));
    if (g_vector) {
        // SVG strokes take no gradient: the stroke's outline, filled with it.
        QPainterPathStroker stroker;
        stroker.setWidth(8);
        stroker.setCapStyle(Qt::FlatCap);
        p.fillPath(stroker.createStroke(u), QBrush(steel));
    } else {
        QPen inner(QBrush(steel), 8);
        inner.setCapStyle(Qt::FlatCap);
        p.setPen(inner);
        p.drawPath(u);
    }

    // body
    const QRectF body(0, 0, 50, 40);
    QLinearGradient gold(body.topLeft(), body.bottomLeft());
    gold.setColorAt(0.0, C(kGoldLight));
    gold.setColorAt(0.35, C(kGold));
    gold.setColorAt(1.0, C(kGoldDark));
    p.setPen(QPen(C(kNavy), detailed ? 2.0 : 2.8));
    p.setBrush(gold);
    p.drawRoundedRect(body, 6, 6);
    if (detailed) {
        p.setPen(QPen(QColor(255, 255, 255, 130), 1.5));
        p.drawLine(QPointF(6, 4), QPointF(44, 4));
    }
    // keyhole
    QPainterPath hole;
    hole.addEllipse(QPointF(25, 16), 5.5, 5.5);
    QPainterPath slot;
    slot.moveTo(21.8, 18);
    slot.lineTo(28.2, 18);
    slot.lineTo(29.5, 32);
    slot.lineTo(20.5, 32);
    slot.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(C(kNavy));
    p.drawPath(hole.united(slot));
}

// The emblem in a 100 x 100 box: a quill standing behind a padlock, its feather rising to the
// upper right, the padlock on its lower end.
void Emblem(QPainter& p, const QRectF& box, bool detailed) {
    p.save();
    p.translate(box.topLeft());
    p.scale(box.width() / 100.0, box.height() / 100.0);
    p.save();
    p.translate(60, 44);
    p.rotate(38);
    p.scale(1.05, 1.05);
    Quill(p, detailed);
    p.restore();
    p.save();
    p.translate(8, 56);
    Padlock(p, detailed);
    p.restore();
    p.restore();
}

// The icon in a box of size s by s, on any paint device (an image, or the SVG generator).
void DrawIcon(QPainter& p, qreal s, bool detailed) {
    const QRectF tile(s * 0.03, s * 0.03, s * 0.94, s * 0.94);
    QLinearGradient bg(tile.topLeft(), tile.bottomRight());
    bg.setColorAt(0.0, C(kBlue));
    bg.setColorAt(1.0, QColor(0x14, 0x2a, 0x5c));
    p.setPen(QPen(C(kNavy), std::max(1.0, s / 64)));
    p.setBrush(bg);
    p.drawRoundedRect(tile, s * 0.2, s * 0.2);
    Emblem(p, QRectF(s * 0.1, s * 0.08, s * 0.8, s * 0.8), detailed);
}

QImage Icon(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    DrawIcon(p, size, size >= 48);
    return img;
}

// The scalable icon: the same drawing as the 256-pixel one, written as SVG.
bool WriteSvgIcon(const QString& path) {
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(QSize(256, 256));
    svg.setViewBox(QRect(0, 0, 256, 256));
    svg.setTitle("Quillvane");
    svg.setDescription("The Quillvane icon: a padlock with a quill");
    QPainter p;
    if (!p.begin(&svg)) return false;
    p.setRenderHint(QPainter::Antialiasing);
    g_vector = true;
    DrawIcon(p, 256, true);
    g_vector = false;
    return p.end();
}

QImage Splash(int scale) {
    QImage img(285 * scale, 163 * scale, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(scale, scale);
    QLinearGradient bg(QPointF(0, 0), QPointF(285, 163));
    bg.setColorAt(0.0, QColor(0x23, 0x4f, 0x9a));
    bg.setColorAt(1.0, QColor(0x0e, 0x1a, 0x36));
    p.fillRect(QRect(0, 0, 285, 163), bg);
    QRadialGradient glow(QPointF(72, 80), 80);
    glow.setColorAt(0.0, QColor(0x8a, 0xb8, 0xf2, 110));
    glow.setColorAt(1.0, QColor(0x8a, 0xb8, 0xf2, 0));
    p.fillRect(QRect(0, 0, 285, 163), glow);

    Emblem(p, QRectF(14, 24, 116, 116), true);

    QFont name("DejaVu Serif");
    name.setBold(true);
    for (int px = 34;; --px) {  // the largest size that fits beside the emblem
        name.setPixelSize(px);
        if (QFontMetrics(name).horizontalAdvance("Quillvane") <= 140 || px <= 16) break;
    }
    p.setFont(name);
    p.setPen(QColor(0, 0, 0, 90));
    p.drawText(QPointF(133 + 1.5, 78 + 1.5), "Quillvane");
    p.setPen(C(kWhite));
    p.drawText(QPointF(133, 78), "Quillvane");

    QLinearGradient rule(QPointF(135, 0), QPointF(275, 0));
    rule.setColorAt(0.0, C(kGold));
    rule.setColorAt(1.0, QColor(0xea, 0xb4, 0x2c, 0));
    p.fillRect(QRectF(135, 88, 140, 2), rule);

    QFont tagline("DejaVu Sans");
    tagline.setPixelSize(14);
    p.setFont(tagline);
    p.setPen(C(kGoldLight));
    p.drawText(QPointF(136, 110), "File protection");

    QFont small("DejaVu Sans");
    small.setPixelSize(10);
    p.setFont(small);
    p.setPen(C(kBlueLight));
    p.drawText(QRectF(0, 0, 275, 152), Qt::AlignRight | Qt::AlignBottom, "Version 1.0");

    p.setPen(QPen(QColor(0x8a, 0xb8, 0xf2, 150), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(0.5, 0.5, 284, 162));
    return img;
}

// Enlarged copies of the written files on a button-face background, for looking at them.
void WritePreviews(const QString& dir, const QString& out) {
    QDir().mkpath(out);
    const struct {
        const char* name;
        int scale;
    } files[] = {{"toolbar", 6}, {"toolbar@2x", 3}, {"splash", 3}, {"splash@2x", 2},
                 {"icon-32", 8}, {"icon-48", 6}, {"icon-256", 1}};
    for (const auto& f : files) {
        const QImage src(dir + "/" + f.name + ".png");
        if (src.isNull()) {
            std::fprintf(stderr, "gen_pictures: cannot read %s.png\n", f.name);
            continue;
        }
        QImage big(src.width() * f.scale, src.height() * f.scale * 2, QImage::Format_RGB32);
        QPainter p(&big);
        p.fillRect(QRect(0, 0, big.width(), big.height() / 2), QColor(0xef, 0xef, 0xef));
        p.fillRect(QRect(0, big.height() / 2, big.width(), big.height() / 2), QColor(0x40, 0x44, 0x4c));
        const QImage scaled = src.scaled(src.size() * f.scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        p.drawImage(0, 0, scaled);
        p.drawImage(0, big.height() / 2, scaled);
        p.end();
        big.save(out + "/" + f.name + "-preview.png");
    }
}

bool Fail(const char* what, const QString& path) {
    std::fprintf(stderr, "gen_pictures: cannot write %s (%s)\n", qPrintable(path), what);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc > 3 && QByteArray(argv[1]) == "--preview") {
        WritePreviews(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
        return 0;
    }
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("resources/images");
    if (!QDir().mkpath(dir)) return Fail("folder", dir), 1;
    for (const char* family : {"DejaVu Sans", "DejaVu Serif"})
        if (!QFontDatabase::hasFamily(family))
            std::fprintf(stderr, "gen_pictures: warning: font %s missing, texts will differ\n", family);

    bool ok = true;
    for (int scale : {1, 2}) {
        const QString suffix = scale == 1 ? QString() : QStringLiteral("@%1x").arg(scale);
        const QString toolbar = dir + "/toolbar" + suffix + ".png";
        const QImage strip = ToolbarStrip(scale);
        ok &= WritePalettePng(toolbar, strip.width(), strip.height(), 4, kToolbarPalette,
                              MapToToolbarPalette(strip)) || Fail("png", toolbar);

        const QString splashPath = dir + "/splash" + suffix + ".png";
        const QImage splash = Splash(scale);
        const std::vector<QRgb> palette = MedianCutPalette(splash, 256);
        ok &= WritePalettePng(splashPath, splash.width(), splash.height(), 8, palette,
                              MapDithered(splash, palette)) || Fail("png", splashPath);
    }

    for (int size : {32, 48, 256}) {
        const QString path = dir + QStringLiteral("/icon-%1.png").arg(size);
        ok &= Icon(size).save(path, "PNG") || Fail("png", path);
    }
    ok &= WriteSvgIcon(dir + "/icon.svg") || Fail("svg", dir + "/icon.svg");
    return ok ? 0 : 1;
}
