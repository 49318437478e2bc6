// Host side only: every function of the stand-in host modules and every service notes its call here, so that
// the host application can see calls made off its user-interface thread and can make a named function raise.
//
// Exported by ordinal only (GSRoot.def), as everything the host keeps to itself: no add-on finds these by name.
#pragma once

#include "GSRoot/Definitions.hpp"

#ifdef GSROOT_BUILD
#define GSROOT_HOST_SIDE
#else
#define GSROOT_HOST_SIDE __declspec(dllimport)
#endif

namespace GSHost {

// Told of each call made on another thread than the one set with SetUserInterfaceThread: the function's
// name (as NoteHostCall was given it) and the calling thread's id.
using WrongThreadObserver = void (*)(const char* function, GS::UInt32 threadId);

// The host application's user-interface thread (0: none set, nothing is checked) and who hears of calls
// made elsewhere.
GSROOT_HOST_SIDE void SetUserInterfaceThread(GS::UInt32 threadId);
GSROOT_HOST_SIDE void SetWrongThreadObserver(WrongThreadObserver observer);

// From now on every call of `function` (a name as NoteHostCall is given it, "DG::Palette::Show") raises
// GS::Exception with `message`; a null message clears that function's fault, a null function every fault.
GSROOT_HOST_SIDE void SetFault(const char* function, const char* message);

// Called first by every stand-in host function: reports a call off the user-interface thread, then raises
// the fault set for this function, if any.
GSROOT_HOST_SIDE void NoteHostCall(const char* function);

// For destructors, which must not raise: reports a call off the user-interface thread and ignores faults.
GSROOT_HOST_SIDE void NoteHostCallNoFault(const char* function);

}  // namespace GSHost
