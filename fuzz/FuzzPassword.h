// The password of the fuzz targets and their starting corpus; the key is its first four bytes.
#pragma once

namespace qvfuzz {
inline const unsigned char kPassword[] = "fuzzpassword";
}
