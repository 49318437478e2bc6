// The host's exception classes. They derive from std::exception so that a guard that knows nothing
// of the host still sees their text.
#pragma once

#include <exception>

#include "Definitions.hpp"

namespace GS {

class GSROOT_DLL_EXPORT Exception : public std::exception {
public:
    explicit Exception(const char* message = "Exception.");
    Exception(const Exception& source);
    Exception& operator=(const Exception& source);
    ~Exception() override;

    const char* GetMessage() const;
    const char* what() const noexcept override;

private:
    char* message;
};

class GSROOT_DLL_EXPORT LogicErrorException : public Exception {
public:
    using Exception::Exception;
};

class GSROOT_DLL_EXPORT NullPointerException : public LogicErrorException {
public:
    NullPointerException();
};

class GSROOT_DLL_EXPORT NullReferenceException : public LogicErrorException {
public:
    NullReferenceException();
};

class GSROOT_DLL_EXPORT ClassCastException : public LogicErrorException {
public:
    ClassCastException();
};

// Raised by the accessors of an empty counted reference; the text changed with host version 29.
GSROOT_DLL_EXPORT [[noreturn]] void ThrowNullReferenceError(Int32 hostMajorVersion);

}  // namespace GS
