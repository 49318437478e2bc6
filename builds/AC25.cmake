# Archicad 25: the host interface to build against and the host modules the add-on links.
set(QR_ADDON_NAME QuorRender_AC25)
set(QR_ADDON_HOST_MODULES DG GSRoot InputOutput ObjectDatabase RS)
set(QR_BUILD_CONSTANTS_DIR ${CMAKE_CURRENT_LIST_DIR}/AC25)
