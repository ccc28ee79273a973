#pragma once

#include <QString>
#include <QWidget>

class ComponentEditorModel;
class HttpService;
class QVBoxLayout;

// The component cards of the 3D assets tab, drawn from the editor model.
// It only draws and reports taps; the page decides what they do.
class ComponentEditorView : public QWidget
{
    Q_OBJECT
public:
    ComponentEditorView(ComponentEditorModel &model, HttpService &http, QWidget *parent = nullptr);
    void setImageBase(const QString &base) { _imageBase = base; }
    // Builds the cards again from the model.
    void redraw();

signals:
    void editRequested(const QString &componentId);
    void cancelRequested(const QString &componentId);
    void saveRequested(const QString &componentId, qsizetype position);
    void deleteRequested(const QString &componentId, const QString &parentId, qsizetype position);
    void pictureRequested(const QString &componentId);
    void bindRequested(const QString &componentId);
    void bindingRemoved(const QString &componentId, const QString &sensorId);

private:
    QWidget *normalCard(qsizetype position);
    QWidget *editingCard(qsizetype position);

    ComponentEditorModel &_model;
    HttpService &_http;
    QString _imageBase;
    QVBoxLayout *_layout;
};
