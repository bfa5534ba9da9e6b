// The window's image list (VirtualImageList1), by the indices the window design uses:
// 0 exit, 1 help, 3 feedback, 4 flag, 5 about, 48 folder, 50 plus, 51 minus, 52 edit_button,
// 53 folder-gray, 54 textfield_rename, 55 rescan (a change found by rescanning).
#pragma once

#include <QIcon>
#include <QString>

#include "app/change_handler.h"
#include "watch/notify_record.h"

namespace fw {

QIcon ImageListIcon(int index);  // a null icon for an index without a picture
QString ImageListName(int index);

// The picture of a row of the change list: 50 plus, 51 minus, 52 edit_button, 54
// textfield_rename (both halves of a rename).
int ImageIndexOfAction(TWatchAction action);
inline constexpr int kImageInferred = 55;

// The picture of a row with a mark in its lower right corner for a file (a page) or a folder,
// drawn for 16 pixels and for twice the density; without a known kind, the picture itself.
QIcon RowIcon(int index, TEntryKind kind);

}  // namespace fw
