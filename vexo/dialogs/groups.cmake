# The group picker, Group Properties and the folder chooser.
