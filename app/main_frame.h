#pragma once

#include <QMainWindow>

class CTavrelDoc;
class CTavrelView;

// The main window: hosts the one view of the one document, with a File menu to start a new
// document, open a bank, save a copy of it and quit.
class CMainFrame : public QMainWindow
{
    Q_OBJECT

public:
    // pDocument is not owned and must outlive the frame.
    explicit CMainFrame(CTavrelDoc* pDocument, QWidget* pParent = nullptr);
    ~CMainFrame() override;

    CTavrelView* GetView() const;
    // Shows the document's title in the window's title.
    void UpdateTitle();

private:
    void OnFileNew();
    void OnFileOpen();
    void OnFileSaveAs();

    CTavrelDoc* m_pDocument;
    CTavrelView* m_pView;
};
