# The icon button, window hooks and tree tips, the popup text, the combo box with a drop-down tree and the check tree.
