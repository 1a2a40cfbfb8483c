#pragma once

#include "main/page.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace mifare {

class ByteLimitEdit;

// "下载密码": load a key per chosen sector into the reader's key store.
class PageDownload : public Page
{
    Q_OBJECT

public:
    explicit PageDownload(PageContext &context, QWidget *parent = nullptr);

    void BtnDownKeysClick();

    std::array<QCheckBox *, 16> Ck{};
    std::array<ByteLimitEdit *, 16> EdtKey{};
    QLabel *Label13 = nullptr;
    QComboBox *CmbDownKeyType = nullptr;
    QPushButton *BtnDownKeys = nullptr;

private:
    void tickEverySector(bool ticked);
};

} // namespace mifare
