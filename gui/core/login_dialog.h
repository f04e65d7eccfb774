// The login window: remembered names and servers, the password, "记住密码", per server the
// choice of an encrypted connection (加密连接) with its TLS port shift, and picture buttons to
// log in, register, cancel and open help. LoginFlow does the checking and waiting;
// this window shows its state and forwards what the user does.
#pragma once

#include "engine/core/login_flow.h"
#include "gui/core/server_links.h"

#include <QDialog>
#include <QPixmap>
#include <filesystem>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace kestrel {

class PictureButton;
class PictureCheckBox;

class LoginDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kServerMaxLength = 50;

    // `server`, when not empty, replaces the remembered server in the server field.
    // `links` remembers and sets up how each server is reached.
    LoginDialog(LoginFlow& flow, ServerLinks& links, std::filesystem::path dataRoot,
                const QString& server = {}, QWidget* parent = nullptr);

    QComboBox* nameBox() const { return name_; }
    QLineEdit* passwordEdit() const { return password_; }
    QComboBox* serverBox() const { return server_; }
    PictureCheckBox* rememberBox() const { return remember_; }
    // 加密连接 and the TLS port shift of the server in the server field.
    PictureCheckBox* encryptedBox() const { return encrypted_; }
    QSpinBox* portShiftBox() const { return portShift_; }
    PictureButton* okButton() const { return ok_; }
    PictureButton* registerButton() const { return register_; }
    PictureButton* cancelButton() const { return cancel_; }
    PictureButton* helpButton() const { return help_; }
    // "正在登录…" with the seconds left while a login waits for its reply.
    QLabel* statusLabel() const { return status_; }

signals:
    // The register button with a server given: the registration window opens.
    void registerRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    // Enter logs in, as a default button would, also from inside the fields.
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LoginFlow::Fields Typed() const;
    void Show(const LoginFlow::Fields& fields);
    void ShowLink(const QString& server);
    ServerLink ChosenLink() const;
    void ShowWait();
    // Presses OK for Enter; true when the key was Enter.
    bool LogInOnEnter(QKeyEvent* event);

    LoginFlow& flow_;
    ServerLinks& links_;
    std::filesystem::path dataRoot_;
    QPixmap background_;
    QComboBox* name_;
    QLineEdit* password_;
    QComboBox* server_;
    PictureCheckBox* remember_;
    PictureCheckBox* encrypted_;
    QSpinBox* portShift_;
    PictureButton* ok_;
    PictureButton* register_;
    PictureButton* cancel_;
    PictureButton* help_;
    QLabel* status_;
};

} // namespace kestrel
