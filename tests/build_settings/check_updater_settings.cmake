# The update settings' checks on their own:
#   cmake -DENDPOINT=<address> -DPUBKEY=<Base64 text> -P check_updater_settings.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/KorviUpdaterSettings.cmake)
korvi_check_updater_endpoint(KORVI_UPDATER_ENDPOINT "${ENDPOINT}")
korvi_check_updater_pubkey(KORVI_UPDATER_PUBKEY "${PUBKEY}")
