// Identifiers of the program's resources, shared by the code and the resource script.
#pragma once

#define DIAL_APP_ICON 1
