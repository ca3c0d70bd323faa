# Values that belong to a deployment, not to the code. They end up in a generated header.
set(VELMORA_API_BASE_URL "https://api.zandoctor.example/api/v1/" CACHE STRING
    "Clinic server API root; its path ends in /api/v1/")
set(VELMORA_AZURE_SPEECH_KEY "" CACHE STRING "Cloud speech subscription key (empty: cloud voice off)")
set(VELMORA_AZURE_SPEECH_REGION "" CACHE STRING "Cloud speech region, for example westeurope")
set(VELMORA_AZURE_SPEECH_ENDPOINT "" CACHE STRING
    "Cloud speech address (empty: https://<region>.tts.speech.microsoft.com/cognitiveservices/v1; http only on loopback)")
set(VELMORA_DOWNLOAD_PAGE_URL "https://zandoctor.example/app-download" CACHE STRING
    "Address of the app download page printed on sheets")
set(VELMORA_SUPPORT_PHONE "" CACHE STRING "Support phone number (supportPhoneNumber)")
set(VELMORA_SUPPORT_TELEGRAM "" CACHE STRING "Support Telegram handle (supportTelegramHandle)")
set(VELMORA_SUPPORT_DIALOG_PHONE "+964 770 000 0000" CACHE STRING "Phone shown in the support dialog (supportDialogPhoneNumber)")
set(VELMORA_SUPPORT_EMAIL "support@zandoctor.example" CACHE STRING "Support e-mail address (supportEmail)")
set(VELMORA_OUTBOX_KEY_SERVICE "ZAN DOCTOR" CACHE STRING "Service name under which secrets are kept in the OS keychain")

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_config.h.in ${CMAKE_BINARY_DIR}/generated/velmora/build_config.h @ONLY)
