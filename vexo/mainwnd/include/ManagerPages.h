// The pages beside Home and Downloads: Groups, the Scheduler with its log variant, Log, Sites and Options.
#pragma once

#include "AppLogPane.h"
#include "GroupsPane.h"
#include "OptionsPane.h"
#include "SchedulerPane.h"
#include "SitesPane.h"

extern COptionsPane g_OptionsPane;
