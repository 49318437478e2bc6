// The Archicad 25 build links ObjectDatabase by name though it uses nothing of it. The linker keeps a module's
// import only for a symbol that is referenced: this reference holds it.
#include "ObjectDatabase/ObjectDatabase.hpp"

[[gnu::used]] static int (*const kObjectDatabaseLink)() = &ObjectDatabaseModuleVersion;
