#include "InputOutput/Location.hpp"

namespace IO {

Location::Location() = default;
Location::Location(const GS::UniString& path) : path(path) {}
Location::Location(const Location& source) = default;
Location& Location::operator=(const Location& source) = default;
Location::~Location() = default;

const GS::UniString& Location::ToPath() const { return path; }
bool Location::IsEmpty() const { return path.IsEmpty(); }

}  // namespace IO
