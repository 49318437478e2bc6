# Archicad 29: the host modules the add-on links and what sets this build apart (BuildConstants.hpp.in).
set(QR_ADDON_NAME QuorRender_AC29)
set(QR_ADDON_HOST_MODULES DG GSRoot InputOutput JavascriptEngine RS)
set(QR_READS_MENU_ITEM_TEXT true)
set(QR_ANSWERS_PALETTE_MESSAGE_8 true)
set(QR_PNG_FILE_TYPE 16)
set(QR_REPORTS_RES_MODULE_CLOSED true)
set(QR_PREFERS_GET_TEMP_PATH2 true)
set(QR_SCRIPT_CLASSES_IN_DG 0)
