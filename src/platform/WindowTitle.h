// WindowTitle.h: the title a window or message box hands to Qt. Qt never leaves a title bar
// blank: for an empty title it shows the program's name instead, which a user would take for
// the window's own caption. An empty title is therefore handed over as one zero-width space,
// which shows as nothing, and read back as the empty text it stands for.
#pragma once

#include <QString>

namespace platform {

inline const QString kBlankTitle = QString(QChar(0x200B));

inline QString TitleForQt(const QString& title) {
    return title.isEmpty() ? kBlankTitle : title;
}

inline QString TitleFromQt(const QString& shown) {
    return shown == kBlankTitle ? QString() : shown;
}

}  // namespace platform
