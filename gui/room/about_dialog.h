// The About box: the About picture, the version and the licences, the local help page with a
// button that opens it, and a close button.
#pragma once

#include <QDialog>
#include <filesystem>

class QLabel;

namespace kestrel {

class PictureButton;

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(std::filesystem::path dataRoot, QWidget* parent = nullptr);

    QLabel* versionLabel() const { return version_; }
    QLabel* licenceLabel() const { return licence_; }
    QLabel* helpPageLabel() const { return helpPage_; }
    PictureButton* helpButton() const { return help_; }
    PictureButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::filesystem::path dataRoot_;
    QPixmap picture_;
    QLabel* version_;
    QLabel* licence_;
    QLabel* helpPage_;
    PictureButton* help_;
    PictureButton* close_;
};

} // namespace kestrel
