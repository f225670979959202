// The one switch between the plain and the vector forms (core/forms.h).
#include "core/forms.h"

bool plain_forms_only = false;
void use_plain_forms(bool on) { plain_forms_only = on; }
