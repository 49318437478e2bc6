// WriteReport's formatting: the host string's format, printf-like, with the add-on's values.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

namespace HostSim {

// `format` is UTF-8. Conversions: %s (UTF-8 text; a null pointer gives "(null)"), %d %i (int), %u %x %X %o
// (unsigned int), %c, %p, %%, each with the usual flags, width and precision and the length modifiers
// h, l, ll, z. A conversion it does not know is copied as it stands and consumes no value.
std::string FormatReport(std::string_view format, std::va_list values);

}  // namespace HostSim
