# The download property-page frame and selection helpers, the wizard host, the schedule wizard.
