// The form reader: builds a form and its components from a form description.
//
// The root's own properties go to the root. Every nested object is created by class name
// through the class registry, owned by the root, named, marked as loading, given the object it
// was read inside as its parent component, and then gets its properties in the order of the
// text. Once the whole description has been read, every component resolves its references by
// name; then Loaded is called on the root first and on each component in the order its own
// reading finished (a contained control before its container).
#pragma once

#include "core/Component.h"

#include <QString>

namespace tv {

// The text of the description compiled in as the resource ":/forms/<className>.dfm". Raises
// EResNotFound "Resource %s not found" with the class name when it is missing.
QString FormResourceText(const QString& className);

// Reads the description compiled in for `className`: FormResourceText, then ReadForm.
void ReadComponentRes(TComponent* root, const QString& className, const TResolver& resolver);

// Reads a description from its text. Raises EReadError for malformed text, for a property
// the component does not have ("Property %s does not exist") and for a reference that names
// nothing, EClassNotFound for an unregistered class, each with the description's line in
// front ("Line %d: ...": the property's line, or for a reference its component's `object`
// line), and whatever else a component raises while resolving its references or loading.
void ReadForm(TComponent* root, const QString& text, const TResolver& resolver);

}  // namespace tv
