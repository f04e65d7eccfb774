// "文件管理": shares a document with everybody in the room. Modeless; "取消" only hides it, and
// the main window's button shows it again.
#pragma once

#include "gui/widgets/desktop_tools.h"

#include <QDialog>

class QPushButton;

namespace kestrel {

class FileSharing;

class FileShareDialog : public QDialog {
    Q_OBJECT
public:
    enum Control : int { kOpenFile = 1000, kCancel = 2 };

    // The document types a room shares, in the open-file dialog's form: all of them first, then
    // one filter per type.
    static QString DocumentFilter();

    FileShareDialog(FileSharing& files, ChooseFileToOpen chooseFile, QWidget* parent = nullptr);

    QPushButton* openButton() const { return openButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

private:
    void OpenFile();

    FileSharing& files_;
    ChooseFileToOpen chooseFile_;
    QPushButton* openButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

} // namespace kestrel
