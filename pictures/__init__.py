"""The pictures of one search, and the drawing and whole-file writing that the comparison shares.
"""
