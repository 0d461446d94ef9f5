#pragma once

class QThread;

// Threads of closed views that still end a query or a run (a server that
// does not answer, a chip finishing its step): the view does not wait for
// them, and the process waits for every one as it ends, so that none
// outlives the toolkit it uses. Interface thread only.
void letThreadEnd(QThread *thread);
