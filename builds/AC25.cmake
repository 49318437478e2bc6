# Archicad 25: the host modules the add-on links and what sets this build apart (BuildConstants.hpp.in).
set(QR_ADDON_NAME QuorRender_AC25)
set(QR_ADDON_HOST_MODULES DG GSRoot InputOutput ObjectDatabase RS)
set(QR_READS_MENU_ITEM_TEXT false)
set(QR_ANSWERS_PALETTE_MESSAGE_8 false)
set(QR_PNG_FILE_TYPE 22)
set(QR_REPORTS_RES_MODULE_CLOSED false)
set(QR_PREFERS_GET_TEMP_PATH2 false)
set(QR_SCRIPT_CLASSES_IN_DG 1)
