// The one application object; the framework's entry point runs it.
#include "src/app/kestrel_app.h"

kestrel::CKestrelApp theApp;
