#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

#include "screendesign/UIConfig.h"

// The component editor's state: the document's component list, which cards
// are being edited and their edit copies. Bound sensors and a replaced
// picture go to the list entry at once (they are already on the host);
// the other fields wait in the edit copy until saved.
class ComponentEditorModel
{
public:
    QList<ElementViewInfo> &components() { return _components; }
    const QList<ElementViewInfo> &components() const { return _components; }
    // A new document: its components replace the list, editing ends.
    void setComponents(const QList<ElementViewInfo> &components);
    // The same document read again (after the host refused a save): its
    // components replace the list; the cards still being edited keep their
    // unsaved edits.
    void refreshComponents(const QList<ElementViewInfo> &components);

    qsizetype indexOf(const QString &componentId) const;
    bool isEditing(const QString &componentId) const { return _copies.contains(componentId); }
    void startEdit(const QString &componentId);
    void cancelEdit(const QString &componentId);
    ElementViewInfo *editCopy(const QString &componentId);

    // Removes every bound sensor with that id from the entry and its copy.
    void removeBinding(const QString &componentId, const QString &sensorId);
    // An empty choice changes nothing: the dialog cannot remove bindings.
    void replaceBindings(const QString &componentId, const QList<BindDevices> &chosen);
    void setPicture(const QString &componentId, const QString &imgPath);

    // The copy replaces the entry at `position` and editing ends; returns
    // what to send, or nothing when there was no copy.
    std::optional<ElementViewInfo> commitSave(const QString &componentId, qsizetype position);

    void append(const ElementViewInfo &component) { _components.append(component); }
    // Removes the entry at `position` when it still holds that component.
    bool removeAt(qsizetype position, const QString &componentId);

private:
    QList<ElementViewInfo> _components;
    QHash<QString, ElementViewInfo> _copies;
};
