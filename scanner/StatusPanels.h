#pragma once

#include <QStringList>
#include <QWidget>

// A status bar of text panels side by side. Each panel has its own width except the last, which
// always reaches the right edge of the bar. The window it sits on has a fixed size, so the bar has
// no size grip.
class StatusPanels : public QWidget {
    Q_OBJECT
public:
    // One width per panel; the last one is kept but never used.
    explicit StatusPanels(const QList<int>& widths, QWidget* parent = nullptr);

    int panelCount() const { return int(m_texts.size()); }
    QString panelText(int index) const { return m_texts.at(index); }
    void setPanelText(int index, const QString& text);
    QRect panelRect(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<int> m_widths;
    QStringList m_texts;
};
