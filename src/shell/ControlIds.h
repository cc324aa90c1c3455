// Ids of the main window's controls that show what a run reads and tells: the address and folder
// boxes the window builds its run requests from, and the texts a run's progress goes to.
// Plain constants (no toolkit), so tests can name the same places.
#pragma once

inline constexpr int IDC_PATH_BOX = 1000;      // save-folder combo with history
inline constexpr int IDC_URL_BOX = 1001;       // address combo with history
inline constexpr int IDC_SITE_COMBO = 1002;    // site list
inline constexpr int IDC_GRID = 1003;          // album grid
inline constexpr int IDC_STATUS2 = 1006;       // status line 2: picture progress
inline constexpr int IDC_STATUS1 = 1009;       // status line 1: album progress
inline constexpr int IDC_ALBUM_GROUP = 1011;   // group box "相册列表(共%d个)"
inline constexpr int IDC_PREVIEW_CHECK = 1014; // thumbnail preview switch
inline constexpr int IDC_QQTYPE_COMBO = 1035;  // QQ sub-type combo
