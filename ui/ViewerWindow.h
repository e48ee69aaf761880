#pragma once
// The viewer window: the drawing, two pan scroll bars and "Save", laid out by
// hand at every size. Hidden until the settings window shows it, once.

#include <QPushButton>
#include <QScrollBar>
#include <QWidget>

#include <memory>

#include "ui/AppState.h"
#include "ui/DrawingWidget.h"
#include "ui/ErrorBoundary.h"
#include "ui/OuterSize.h"
#include "view/DragTracker.h"
#include "view/ViewInteraction.h"

namespace vantrel {

class TDragInput;

class TViewerWindow final : public QWidget {
  Q_OBJECT

 public:
  TViewerWindow(TAppState& state, TAppPorts& ports, TErrorBoundary& boundary);
  ~TViewerWindow() override;

  // What the settings window's "OK" sets while the viewer is hidden.
  void SetOuterWidth(int width);
  void SetOuterHeight(int height);
  // "Scrollbar property out of range" for a negative maximum; the range stays then.
  static void SetScrollMaximum(QScrollBar& bar, int maximum);

  // The first showing: centre, the open dialog and the load inside the error
  // boundary, then on screen with one clear-and-draw.
  void ShowViewer();
  void BringToFront();

  // Outer size, frame included; the client size where the platform has no frame.
  TViewSize OuterSize() const;
  // The drawing as every redraw paints it: nearest disc first, on the app's threads.
  TSceneTarget Target();

  // Handlers.
  void SavePicture();
  void OpenAndLoad();
  void RedrawAtNewSize();
  void EndProgram();

  TDrawingWidget& Drawing() { return *drawing_; }
  QScrollBar& HorizontalBar() { return *horizontalBar_; }
  QScrollBar& VerticalBar() { return *verticalBar_; }
  QPushButton& SaveButton() { return *saveButton_; }
  TRasterSurface& Surface() { return state_.Surface; }
  TDragTracker& Tracker() { return tracker_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void LayOut();
  // Clears the surface and shows it white at once.
  void ClearDrawing();
  // Runs a view handler inside the error boundary, then shows the new picture.
  template <class F>
  void RunViewHandler(F&& handler);

  TAppState& state_;
  TAppPorts& ports_;
  TErrorBoundary& boundary_;
  TOuterSize outer_;
  bool shown_ = false;     // OpenAndLoad has run; size changes draw from now on
  int resizeDraws_ = 0;

  QPushButton* saveButton_;
  TDrawingWidget* drawing_;
  QScrollBar* horizontalBar_;
  QScrollBar* verticalBar_;
  const TRedraw redraw_;  // clear and draw at the current outer size
  TDragTracker tracker_;
  // Declared last, so destroyed first: the drag input filters the drawing's
  // events into tracker_, and Qt deletes the drawing only after the members.
  std::unique_ptr<TDragInput> dragInput_;
};

}  // namespace vantrel
