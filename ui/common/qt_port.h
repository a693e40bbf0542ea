// The platform port on Qt's own dialogs.
#pragma once

#include "app/platform_port.h"

namespace tessaloom {

class QtPort : public PlatformPort {
public:
    int messageBox(const QString& text, int style, const QString& caption) override;
    QString showOpen(const FileDialogRequest& request) override;
    QString showSave(const FileDialogRequest& request) override;
    QString inputBox(const QString& prompt, const QString& title,
                     const QString& defaultText) override;
    QString browseForFolder(const QString& title, const QString& startFolder) override;
    void openFolder(const QString& folder) override;
};

// "WAVE Files (*.wav)|*.wav|" in the form Qt's file dialog takes: "WAVE Files (*.wav)".
QString QtFileFilter(const QString& filter);

}  // namespace tessaloom
