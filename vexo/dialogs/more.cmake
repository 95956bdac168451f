# Add URL, the site wizard, the hash check and result dialogs, the confirmations and the option dialogs.
