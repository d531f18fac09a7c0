#pragma once

// Resource numbers of the window definition's pictures (resources/window/pictures.rc).
#define QINTARO_BITMAP_OPENFILE 201
#define QINTARO_BITMAP_FULLSCREEN 202
#define QINTARO_ICON_GRIP 203
