// The "确定" / "取消" row that ends the program's dialogs.
#pragma once

class QBoxLayout;
class QDialog;
class QPushButton;

namespace kestrel {

// Appends the row to `layout`, wired to the dialog's accept and reject; returns the OK button,
// which is the default button.
QPushButton* AddOkCancelButtons(QDialog& dialog, QBoxLayout& layout);

} // namespace kestrel
