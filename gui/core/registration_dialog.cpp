/*
 * Builds the registration or profile form around a RegistrationFlow it owns and keeps the widgets
 * in step with the flow's signals. Typed packs the fields into a Form in GBK for Ok, and Fill puts
 * a Form from the flow back into the fields. The flow's closed signal is what ends the dialog.
 * accept and reject only hand the user's choice to the flow; reject also marks the close as a
 * cancel, so the dialog result tells the two apart.
 */
#include "gui/core/registration_dialog.h"

#include "gui/widgets/dialog_buttons.h"
#include "gui/widgets/dialog_style.h"
#include "net/gbk_qt.h"
#include "resources/art.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kestrel {

namespace {
// Roster pictures are numbered 0 to 15, and Fill falls back to 0 for any number outside that
// range.
constexpr int kUserImageCount = 16;
constexpr int kPreviewSize = 32;
} // namespace

RegistrationDialog::RegistrationDialog(std::unique_ptr<RegistrationFlow> flow, QWidget* parent)
    : QDialog(parent), flow_(std::move(flow)), name_(new QLineEdit(this)),
      password_(new QLineEdit(this)), repeated_(new QLineEdit(this)), age_(new QLineEdit(this)),
      company_(new QLineEdit(this)), duty_(new QLineEdit(this)), mailbox_(new QLineEdit(this)),
      male_(new QRadioButton(tr("男"), this)), female_(new QRadioButton(tr("女"), this)),
      image_(new QComboBox(this)), preview_(new QLabel(this)) {
    // Profile mode edits the user's own data; any other mode registers a new account.
    const bool profile = flow_->mode() == RegistrationFlow::Mode::Profile;
    setWindowTitle(profile ? tr("修改资料") : tr("新用户注册"));
    setMinimumWidth(340);
    password_->setEchoMode(QLineEdit::Password);
    repeated_->setEchoMode(QLineEdit::Password);
    if (profile) {
        // The server never sends a password back; empty fields keep the current one.
        password_->setPlaceholderText(tr("不修改请留空"));
        repeated_->setPlaceholderText(tr("不修改请留空"));
    }

    // The group makes the two sex buttons exclusive, so exactly one stays checked once male is set
    // further down.
    auto* sexes = new QButtonGroup(this);
    sexes->addButton(male_);
    sexes->addButton(female_);
    auto* sexRow = new QHBoxLayout;
    sexRow->addWidget(male_);
    sexRow->addWidget(female_);
    sexRow->addStretch();

    for (int i = 0; i < kUserImageCount; ++i)
        image_->addItem(art::RosterIcon(i), QString::number(i));
    // The open list is as wide as the box unless told otherwise, which cuts "10" to "15".
    image_->view()->setMinimumWidth(image_->view()->sizeHintForColumn(0));
    preview_->setFixedSize(kPreviewSize, kPreviewSize);
    auto* imageRow = new QHBoxLayout;
    imageRow->addWidget(image_);
    imageRow->addWidget(preview_);
    imageRow->addStretch();
    // The first addItem already made index 0 current before this connection existed, so the
    // preview for index 0 is set by hand further down.
    connect(image_, &QComboBox::currentIndexChanged, this, [this](int index) {
        preview_->setPixmap(art::RosterIcon(index).pixmap(kPreviewSize, kPreviewSize));
    });

    auto* form = new QFormLayout;
    form->addRow(tr("名称"), name_);
    form->addRow(tr("密码"), password_);
    form->addRow(tr("重复密码"), repeated_);
    form->addRow(tr("年龄"), age_);
    form->addRow(tr("单位"), company_);
    form->addRow(tr("职务"), duty_);
    form->addRow(tr("信箱"), mailbox_);
    form->addRow(tr("性别"), sexRow);
    form->addRow(tr("头像"), imageRow);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    ok_ = AddOkCancelButtons(*this, *layout);

    // These connections are made before Open, so any state or form the flow sends while opening
    // reaches the widgets.
    connect(flow_.get(), &RegistrationFlow::okEnabledChanged, ok_, &QWidget::setEnabled);
    connect(flow_.get(), &RegistrationFlow::nameEnabledChanged, name_, &QWidget::setEnabled);
    connect(flow_.get(), &RegistrationFlow::formFilled, this, &RegistrationDialog::Fill);
    // The flow decides when the window closes: after success, failure or cancel.
    connect(flow_.get(), &RegistrationFlow::closed, this,
            [this] { QDialog::done(cancelling_ ? Rejected : Accepted); });

    // setCurrentIndex(0) emits nothing here because index 0 is already current, so the next line
    // sets its preview directly.
    male_->setChecked(true);
    image_->setCurrentIndex(0);
    preview_->setPixmap(art::RosterIcon(0).pixmap(kPreviewSize, kPreviewSize));
    flow_->Open();
    // OK starts as the flow reports it now, which also covers the case where no okEnabledChanged
    // came during Open.
    ok_->setEnabled(flow_->OkEnabled());
    StyleDialog(*this);
}

RegistrationDialog::~RegistrationDialog() = default;

// Does not close the window. The flow sends the form and ends the dialog through closed when it is
// done.
void RegistrationDialog::accept() {
    flow_->Ok(Typed());
}

void RegistrationDialog::reject() {
    // The flag is set before Cancel, so the closed handler sees it whether closed comes during
    // Cancel or later.
    cancelling_ = true;
    flow_->Cancel();
}

// Text fields go out in GBK, the encoding the flow works in. The sex is true for male, and the
// picture is the combo index.
RegistrationFlow::Form RegistrationDialog::Typed() const {
    return {ToGbk(name_->text()),    ToGbk(password_->text()), ToGbk(repeated_->text()),
            ToGbk(age_->text()),     ToGbk(company_->text()),  ToGbk(duty_->text()),
            ToGbk(mailbox_->text()), male_->isChecked(),       image_->currentIndex()};
}

void RegistrationDialog::Fill(const RegistrationFlow::Form& form) {
    name_->setText(FromGbk(form.name));
    password_->setText(FromGbk(form.password));
    repeated_->setText(FromGbk(form.repeatedPassword));
    age_->setText(FromGbk(form.age));
    company_->setText(FromGbk(form.company));
    duty_->setText(FromGbk(form.duty));
    mailbox_->setText(FromGbk(form.mailbox));
    (form.male ? male_ : female_)->setChecked(true);
    // An out-of-range picture number, such as 20 or -1, shows picture 0.
    image_->setCurrentIndex(form.image >= 0 && form.image < kUserImageCount ? form.image : 0);
}

} // namespace kestrel
