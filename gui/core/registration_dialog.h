// New user registration and the own profile: account name, password twice, age, work unit,
// position, mailbox, sex and roster picture. RegistrationFlow sends and waits; this window shows
// its state and forwards what the user does.
#pragma once

#include "engine/core/login_flow.h"

#include <QDialog>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kestrel {

class RegistrationDialog : public QDialog {
    Q_OBJECT
public:
    explicit RegistrationDialog(std::unique_ptr<RegistrationFlow> flow, QWidget* parent = nullptr);
    ~RegistrationDialog() override;

    RegistrationFlow& flow() const { return *flow_; }
    QLineEdit* nameEdit() const { return name_; }
    QLineEdit* passwordEdit() const { return password_; }
    QLineEdit* repeatedPasswordEdit() const { return repeated_; }
    QLineEdit* ageEdit() const { return age_; }
    QLineEdit* companyEdit() const { return company_; }
    QLineEdit* dutyEdit() const { return duty_; }
    QLineEdit* mailboxEdit() const { return mailbox_; }
    QRadioButton* maleButton() const { return male_; }
    QRadioButton* femaleButton() const { return female_; }
    QComboBox* imageBox() const { return image_; }
    QLabel* imagePreview() const { return preview_; }
    QPushButton* okButton() const { return ok_; }

    void accept() override;
    void reject() override;

private:
    RegistrationFlow::Form Typed() const;
    void Fill(const RegistrationFlow::Form& form);

    std::unique_ptr<RegistrationFlow> flow_;
    QLineEdit* name_;
    QLineEdit* password_;
    QLineEdit* repeated_;
    QLineEdit* age_;
    QLineEdit* company_;
    QLineEdit* duty_;
    QLineEdit* mailbox_;
    QRadioButton* male_;
    QRadioButton* female_;
    QComboBox* image_;
    QLabel* preview_;
    QPushButton* ok_;
    bool cancelling_ = false;
};

} // namespace kestrel
