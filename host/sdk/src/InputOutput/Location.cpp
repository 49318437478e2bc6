/*
 * Wraps a path string and notes each operation by name, so a fault set for that name makes it
 * throw.
 */
#include "InputOutput/Location.hpp"

#include "GSRoot/HostCalls.hpp"

namespace IO {

using GSHost::NoteHostCall;

// The three constructors share one name, so a fault set for it strikes them all.
Location::Location() { NoteHostCall("IO::Location::Location"); }
Location::Location(const GS::UniString& path) : path(path) { NoteHostCall("IO::Location::Location"); }
Location::Location(const Location& source) : path(source.path) { NoteHostCall("IO::Location::Location"); }

Location& Location::operator=(const Location& source)
{
    // Noted before the assignment, so a fault leaves the old path in place.
    NoteHostCall("IO::Location::operator=");
    path = source.path;
    return *this;
}

Location::~Location() { GSHost::NoteHostCallNoFault("IO::Location::~Location"); }

const GS::UniString& Location::ToPath() const
{
    NoteHostCall("IO::Location::ToPath");
    return path;
}

bool Location::IsEmpty() const
{
    NoteHostCall("IO::Location::IsEmpty");
    return path.IsEmpty();
}

}  // namespace IO
