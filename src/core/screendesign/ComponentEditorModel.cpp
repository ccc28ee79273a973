/*
 * Holds the component list and, per component id, a copy under edit. Binding and picture changes
 * go to both the entry and its copy, commitSave writes the copy back over the entry, and
 * cancelEdit just drops it. setComponents drops every copy; refreshComponents keeps the copies
 * whose id is still listed.
 */
#include "screendesign/ComponentEditorModel.h"

void ComponentEditorModel::setComponents(const QList<ElementViewInfo> &components)
{
    _components = components;
    _copies.clear();
}

void ComponentEditorModel::refreshComponents(const QList<ElementViewInfo> &components)
{
    _components = components;
    // A component the host no longer has takes its edits with it.
    for (auto it = _copies.begin(); it != _copies.end();)
        it = indexOf(it.key()) < 0 ? _copies.erase(it) : std::next(it);
}

qsizetype ComponentEditorModel::indexOf(const QString &componentId) const
{
    // Linear search; with repeated ids the first wins, and -1 means absent.
    for (qsizetype i = 0; i < _components.size(); ++i)
        if (_components.at(i).componentId == componentId)
            return i;
    return -1;
}

void ComponentEditorModel::startEdit(const QString &componentId)
{
    const qsizetype i = indexOf(componentId);
    // A second startEdit replaces the open copy with a fresh one, losing its edits; an unknown id
    // opens nothing.
    if (i >= 0)
        _copies.insert(componentId, _components.at(i));
}

void ComponentEditorModel::cancelEdit(const QString &componentId)
{
    _copies.remove(componentId);
}

ElementViewInfo *ComponentEditorModel::editCopy(const QString &componentId)
{
    const auto it = _copies.find(componentId);
    // nullptr when no edit is open for that id.
    return it == _copies.end() ? nullptr : &it.value();
}

void ComponentEditorModel::removeBinding(const QString &componentId, const QString &sensorId)
{
    const auto drop = [&sensorId](QList<BindDevices> &list) {
        // Every binding with that sensor id goes, from the entry and from its copy.
        list.removeIf([&sensorId](const BindDevices &b) { return b.id == sensorId; });
    };
    const qsizetype i = indexOf(componentId);
    if (i >= 0)
        drop(_components[i].bindDevices);
    if (ElementViewInfo *copy = editCopy(componentId))
        drop(copy->bindDevices);
}

void ComponentEditorModel::replaceBindings(const QString &componentId, const QList<BindDevices> &chosen)
{
    // An empty choice is ignored, so this never leaves a component with no bindings.
    if (chosen.isEmpty())
        return;
    const qsizetype i = indexOf(componentId);
    if (i >= 0)
        _components[i].bindDevices = chosen;
    if (ElementViewInfo *copy = editCopy(componentId))
        copy->bindDevices = chosen;
}

void ComponentEditorModel::setPicture(const QString &componentId, const QString &imgPath)
{
    const qsizetype i = indexOf(componentId);
    if (i >= 0)
        _components[i].imgPath = imgPath;
    if (ElementViewInfo *copy = editCopy(componentId))
        copy->imgPath = imgPath;
}

std::optional<ElementViewInfo> ComponentEditorModel::commitSave(const QString &componentId, qsizetype position)
{
    const auto it = _copies.find(componentId);
    if (it == _copies.end())
        return std::nullopt;
    ElementViewInfo saved = it.value();
    _copies.erase(it);
    // position is only a hint: when it does not point at this id, the id is looked up, so an entry
    // moved from 3 to 1 is still found. The copy is already gone, so a vanished component loses
    // its edits.
    if (position < 0 || position >= _components.size() || _components.at(position).componentId != componentId)
        position = indexOf(componentId);
    if (position < 0)
        return std::nullopt;
    // Sensors bound meanwhile live on the entry; the copy shares them.
    saved.bindDevices = _components.at(position).bindDevices;
    _components[position] = saved;
    return saved;
}

bool ComponentEditorModel::removeAt(qsizetype position, const QString &componentId)
{
    // Unlike commitSave, position and id must agree; there is no lookup.
    if (position < 0 || position >= _components.size() || _components.at(position).componentId != componentId)
        return false;
    _components.removeAt(position);
    _copies.remove(componentId);
    return true;
}
