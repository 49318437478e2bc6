// The DG host module. Its classes arrive with the palettes; until then it only has to load.
extern "C" __declspec(dllexport) int DGModuleVersion() { return HOST_MAJOR_VERSION; }
