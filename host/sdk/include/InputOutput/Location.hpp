// A file-system location of the stand-in host, held as a UTF-16 path.
#pragma once

#include "GSRoot/GSRoot.hpp"

#ifdef IO_BUILD
#define IO_DLL_EXPORT __declspec(dllexport)
#else
#define IO_DLL_EXPORT __declspec(dllimport)
#endif

namespace IO {

class IO_DLL_EXPORT Location {
public:
    Location();
    explicit Location(const GS::UniString& path);
    Location(const Location& source);
    Location& operator=(const Location& source);
    ~Location();

    const GS::UniString& ToPath() const;
    bool IsEmpty() const;

private:
    GS::UniString path;
};

}  // namespace IO
