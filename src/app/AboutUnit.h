#pragma once

#include <QDialog>
#include <QList>
#include <QPixmap>
#include <QString>

#include <array>

class QGraphicsBlurEffect;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QSequentialAnimationGroup;

// The About box's picture: a dial gage face drawn once, shown at 0.8 scale
// around the widget's centre and turned by RotationAngle degrees.
class TRotatingImage : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal RotationAngle READ RotationAngle WRITE setRotationAngle)

public:
    explicit TRotatingImage(QWidget *parent = nullptr);

    qreal RotationAngle() const { return FRotationAngle; }
    void setRotationAngle(qreal value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap FScaled; // the picture at 0.8 scale for the current pixel ratio
    qreal FRotationAngle = 0;
};

// The animated About window: a turning, breathing dial face behind a block of
// texts that slides in each time the window opens. The texts are made at
// creation; the picture, the labels and the animations when the window is
// first shown, so that the start does not wait for them.
class TAboutBox : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutBox(QWidget *parent = nullptr);

    void FormCreate();
    // The program file's version; sets the product line from the same block.
    QString read_version_string();
    // Narrows or shrinks the lines until each fits the block's width and the
    // column fits the window: the system's fonts may be wider than the design's.
    void fit_texts();
    void CloseButtonClick();
    // Makes the picture, the labels with their texts and the animations,
    // unless they exist: for whoever reaches them before the first showing.
    void ensure_built();
    void setVisible(bool visible) override;

    // Null until ensure_built.
    TRotatingImage *Image1 = nullptr;
    QGraphicsBlurEffect *GaussianBlurEffect1 = nullptr;
    QWidget *TextBlock = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label7 = nullptr;
    QPushButton *CloseButton = nullptr;

    QPropertyAnimation *RotationAnimation = nullptr;
    QSequentialAnimationGroup *BlurAnimation = nullptr;
    QPropertyAnimation *SlideAnimation = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void FormShow();
    void FormClose();
    // Label1 to Label7, top to bottom (there is no Label5).
    QList<QLabel *> lines() const;
    // The lines' texts into the labels, fitted.
    void show_texts();

    // The lines' texts as FormCreate made them, top to bottom.
    std::array<QString, 6> FTexts;
};

extern TAboutBox *AboutBox;
