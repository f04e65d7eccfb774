// The About box: the About picture, links to the project's web page and mail address, and a
// close button.
#pragma once

#include <QDialog>

namespace kestrel {

class PictureButton;

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kWebPage = "https://kestrel.example/";
    static constexpr const char* kMailForm = "mailto:team@kestrel.example";

    explicit AboutDialog(QWidget* parent = nullptr);

    PictureButton* webLink() const { return webLink_; }
    PictureButton* mailLink() const { return mailLink_; }
    PictureButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
    PictureButton* webLink_;
    PictureButton* mailLink_;
    PictureButton* close_;
};

} // namespace kestrel
