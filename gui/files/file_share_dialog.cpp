/*
 * Offers one button that picks a document and shares it with the room through FileSharing. The
 * dialog outlives each use: cancel hides it, and the open button can be pressed again later. The
 * caller supplies the file picker as chooseFile, and DocumentFilter supplies the picker's filter
 * string.
 */
#include "gui/files/file_share_dialog.h"

#include "engine/files/file_sharing.h"
#include "gui/widgets/dialog_style.h"
#include "gui/widgets/widget_prompts.h"
#include "resources/art.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

namespace kestrel {

QString FileShareDialog::DocumentFilter() {
    QStringList patterns;
    // The first filter lists every token of files::kDocumentTokens as a pattern. If the tokens
    // were doc and txt, it would read "所有支持的文件 (*.doc *.txt)". The fixed per-type filters follow
    // after ";;".
    for (const std::string_view token : files::kDocumentTokens)
        patterns << QStringLiteral("*.") + QString::fromLatin1(token.data(), token.size());
    return tr("所有支持的文件") + QStringLiteral(" (") + patterns.join(u' ') +
           QStringLiteral(");;") +
           tr("文档文件 (*.doc);;文本 (*.txt);;Excel 文件(*.xls);;PowerPoint 文件(*.ppt);;"
              "图片 (*.bmp);;图片 (*.gif);;图片 (*.jpg);;图片 (*.jpeg);;图标 (*.ico);;文本 "
              "(*.wri);;"
              "页面 (*.htm);;页面 (*.html);;AutoCAD 文件(*.dwg);;Flash 文件(*.swf)");
}

FileShareDialog::FileShareDialog(FileSharing& files, ChooseFileToOpen chooseFile, QWidget* parent)
    : QDialog(parent), files_(files), chooseFile_(std::move(chooseFile)) {
    setWindowTitle(tr("文件管理"));
    setWindowIcon(art::AppIcon());
    setModal(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("   与每个在线用户共享文件(文件不要超过3M)"), this));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    openButton_ = new QPushButton(tr("打开文件"), this);
    cancelButton_ = new QPushButton(tr("取消"), this);
    buttons->addWidget(openButton_);
    buttons->addWidget(cancelButton_);
    layout->addLayout(buttons);
    openButton_->setDefault(true);

    connect(openButton_, &QPushButton::clicked, this, &FileShareDialog::OpenFile);
    // The window is hidden rather than closed or rejected, so the object and its state stay for
    // the next showing.
    connect(cancelButton_, &QPushButton::clicked, this, &QWidget::hide);
    StyleDialog(*this);
}

void FileShareDialog::OpenFile() {
    // The level is checked before the user spends time choosing a file.
    if (!files_.MayShare())
        return;
    const std::filesystem::path file = chooseFile_(this, DocumentFilter());
    // An empty path means the picker gave no file.
    if (file.empty())
        return;
    // The PromptsOver object is held for the whole of ShareDocument.
    const PromptsOver over(this);
    files_.ShareDocument(file);
}

} // namespace kestrel
