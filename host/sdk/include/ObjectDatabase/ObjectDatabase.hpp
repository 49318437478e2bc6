// The ObjectDatabase host module of Archicad 25 (the stand-in has nothing of it but its name and one function).
#pragma once

extern "C" __declspec(dllimport) int ObjectDatabaseModuleVersion();
