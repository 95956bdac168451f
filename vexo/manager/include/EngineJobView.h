// The download manager's view of the engine's download job (vxD): what IManagedJob asks, answered by the job
// and its engine; and the engine's metalink reader and pause switch for the manager.
#pragma once

// Registers the view factory, the metalink loader and the pause switch. Called once at start-up, after the
// engine's own job factory (InstallDownloadJobFactory).
void InstallEngineJobView();
