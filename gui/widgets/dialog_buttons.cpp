/*
 * Builds the OK and cancel row that ends the program's dialogs, parented to the dialog so the
 * dialog frees it.
 */
#include "gui/widgets/dialog_buttons.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace kestrel {

QPushButton* AddOkCancelButtons(QDialog& dialog, QBoxLayout& layout) {
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* ok =
        buttons->addButton(QCoreApplication::translate("kestrel::DialogButtons", "确定"),
                           QDialogButtonBox::AcceptRole);
    // As the default button, OK is pressed by Enter. The accepted signal then calls the dialog's
    // virtual accept, so an override such as InputDialog's runs.
    ok->setDefault(true);
    buttons->addButton(QCoreApplication::translate("kestrel::DialogButtons", "取消"),
                       QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout.addWidget(buttons);
    return ok;
}

} // namespace kestrel
