// Names of the factories that the plug-ins loaded on first use (all but the splash) export. The host loads
// these libraries on first use, so their Qt modules stay out of the start-up path; each factory returns a new
// object that the caller owns.
#pragma once

#define VELMORA_AUDIO_PLATFORM_FACTORY "velmora_create_audio_platform"
#define VELMORA_SPEECH_PLATFORM_FACTORY "velmora_create_speech_platform"
#define VELMORA_PRINTING_PLATFORM_FACTORY "velmora_create_printing_platform"
#define VELMORA_VIDEO_PLATFORM_FACTORY "velmora_create_video_platform"
#define VELMORA_CHARTS_PLATFORM_FACTORY "velmora_create_charts_platform"
#define VELMORA_CONNECTIVITY_PLATFORM_FACTORY "velmora_create_connectivity_platform"
#define VELMORA_FILE_DIALOG_PLATFORM_FACTORY "velmora_create_file_dialog_platform"
#define VELMORA_LINK_OPENER_PLATFORM_FACTORY "velmora_create_link_opener_platform"
#define VELMORA_INSTALLER_PLATFORM_FACTORY "velmora_create_installer_platform"
