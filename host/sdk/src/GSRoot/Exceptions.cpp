/*
 * Keeps each exception's text in a heap copy of its own, so destroying one copy leaves the others
 * intact, and chooses the null error type by host version.
 */
#include "GSRoot/Exceptions.hpp"

#include <cstdlib>
#include <cstring>

namespace GS {
namespace {

// Returns null when memory runs out instead of throwing while an exception is being built;
// GetMessage then gives an empty text.
char* CopyText(const char* text)
{
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr)
        std::memcpy(copy, text, size);
    return copy;
}

}  // namespace

Exception::Exception(const char* text) : message(CopyText(text != nullptr ? text : "")) {}
Exception::Exception(const Exception& source) : std::exception(source), message(CopyText(source.GetMessage())) {}

Exception& Exception::operator=(const Exception& source)
{
    // Without this test, self-assignment would free the text before copying it.
    if (this != &source) {
        std::free(message);
        message = CopyText(source.GetMessage());
    }
    return *this;
}

Exception::~Exception() { std::free(message); }
const char* Exception::GetMessage() const { return message != nullptr ? message : ""; }
const char* Exception::what() const noexcept { return GetMessage(); }

NullPointerException::NullPointerException() : LogicErrorException("Null pointer.") {}
NullReferenceException::NullReferenceException() : LogicErrorException("Null reference.") {}
ClassCastException::ClassCastException() : LogicErrorException("Bad cast.") {}

void ThrowNullReferenceError(Int32 hostMajorVersion)
{
    // Version 28 gets NullReferenceException, version 29 NullPointerException.
    if (hostMajorVersion >= 29)
        throw NullPointerException();
    throw NullReferenceException();
}

}  // namespace GS
