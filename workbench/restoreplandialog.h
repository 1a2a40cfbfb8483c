#pragma once

#include "card/restoreplan.h"

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QPlainTextEdit;
class QTableWidget;

namespace mifare {

// Before the map is written to a card: which blocks will be written, which are left as they
// are on the card and why, worked out from the map and the options alone. The options can be
// changed here and the plan follows; a plan the restore would refuse cannot be started.
class RestorePlanDialog : public QDialog
{
    Q_OBJECT

public:
    RestorePlanDialog(const CardImage &image,
                      const RestoreOptions &options,
                      int blocks,
                      QWidget *parent = nullptr);

    const RestoreOptions &options() const { return m_options; }
    const RestorePlan &plan() const { return m_plan; }

    QTableWidget *table() const { return m_table; }
    QCheckBox *trailers() const { return m_trailers; }
    QCheckBox *block0() const { return m_block0; }
    QPushButton *writeButton() const;

private:
    void replan();
    // Why a block the plan does not write is left as it is.
    QString reasonLeft(int block) const;

    const CardImage &m_image;
    RestoreOptions m_options;
    RestorePlan m_plan;
    int m_blocks = 0;
    QLabel *m_summary = nullptr;
    QCheckBox *m_trailers = nullptr;
    QCheckBox *m_block0 = nullptr;
    QTableWidget *m_table = nullptr;
    QPlainTextEdit *m_findings = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};

} // namespace mifare
