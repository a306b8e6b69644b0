// The registrar's steps that tests try one at a time, which callers do not
// see: a subclass that makes them public. Tests that only construct, Load
// and Update use CShellVerbRegistrar itself.
#pragma once

#include "shell_verbs/shell_verb_registrar.h"

class TestableRegistrar : public CShellVerbRegistrar {
public:
    using CShellVerbRegistrar::AddVerb;
    using CShellVerbRegistrar::FillDescription;
    using CShellVerbRegistrar::ForgetType;
    using CShellVerbRegistrar::GetPendingRemovals;
    using CShellVerbRegistrar::IsLoaded;
    using CShellVerbRegistrar::IsVerbPresent;
    using CShellVerbRegistrar::MarkRemoval;
    using CShellVerbRegistrar::ReadTypeEntry;
    using CShellVerbRegistrar::RefersToViewer;
    using CShellVerbRegistrar::RememberType;
    using CShellVerbRegistrar::RemoveVerb;
    using CShellVerbRegistrar::SetClassesValue;
};
